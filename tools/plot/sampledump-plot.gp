# sampledump-plot.gp: draws a recording's three channels, one panel each, from what
# sampledump-plot-columns writes: the facts on standard input, the data in FOLDER. OUTPUT is
# written as SVG when its name ends in .svg, as PNG otherwise.
#
#   sampledump-plot-columns RECORDING FOLDER | gnuplot -c sampledump-plot.gp FOLDER OUTPUT
#
# The facts set the layout (screen fractions), the x and y ranges, the texts and what there is
# to draw, as gnuplot variables. In FOLDER, columns.dat holds per column x, then per channel
# minimum, maximum and mean; timed.dat x and the three values of each timed sample, when every
# sample is drawn; ticks.dat x and a time label for the bottom axis. The x axis counts samples
# from 1. The clock's faults among the samples drawn are facts too: `events`, and for each k
# from 1, event_xk, event_gapk (1 for a gap, 0 for a step back), event_labelk, and whether the
# label stands, event_labelledk, left of its line, event_leftk, and in which row from the
# top, event_rowk. When they are too many to
# mark, `fault_density` is 1 and faults.dat holds, per column with any, its first and last x,
# its share of the most a column holds and 1 when most are gaps.

folder = ARG1
output = ARG2
columns = folder."/columns.dat"
timed = folder."/timed.dat"
ticks = folder."/ticks.dat"
suffix = strlen(output) >= 3 ? output[strlen(output) - 2:] : ""
svg = suffix eq "svg" || suffix eq "SVG"
# The plain png terminal draws and compresses a chart in about half the time pngcairo takes,
# whose smoothed edges cost most of that; pngcairo is left for a gnuplot built without it. The
# png terminal writes true colour: its palette of 256 colours runs out on the smoothed texts and
# then gives the last colours asked for, such as channel 2's band, the nearest grey.
png_terminal = strstrt(" ".GPVAL_TERMINALS." ", " png ") > 0 ? "png truecolor" : "pngcairo"
# The png terminal draws every line solid, so there the faults' dashes are drawn one by one.
dashes_by_hand = !svg && png_terminal ne "pngcairo"

# Speed: while the recording is still being read, the PNG terminal's first use (its font,
# its drawing surface) is paid on a throwaway chart, so that the chart itself goes faster. The
# font is the chart's, as the terminal keeps each font it has loaded; the chart is small, as
# it is drawn and compressed for nothing.
if (!svg) {
  set terminal @png_terminal size 400, 300 font "sans,10" noenhanced
  set output "/dev/null"
  set yrange [0:1]
  plot 0.5 notitle
  set output
}

# The facts come last, once the data files are whole: reading them waits for the recording.
# Read from /dev/stdin rather than through "< cat", which would start a shell and cat.
load "/dev/stdin"

if (svg) {
  set terminal svg size width, height font "sans,10" noenhanced background rgb "white"
} else {
  if (png_terminal eq "pngcairo") {
    set terminal pngcairo size width, height font "sans,10" noenhanced
  } else {
    set terminal png truecolor size width, height font "sans,10" noenhanced
  }
}
set output output

# Each channel's colour for lines and points, its band (the colour at 35% on white) and its
# mean (the colour at 60%).
colours = "#1f77b4 #d62728 #2ca02c"
tints = "#b1cfe5 #f1b3b4 #b5deb5"
darks = "#13476c #801718 #1a601a"

set multiplot title title font ",11"
set label 100 subtitle at screen 0.5, screen subtitle_y center font ",9" textcolor rgb "#505050"
set lmargin at screen left_x
set rmargin at screen right_x
set xrange [x_min:x_max]
set border lc rgb "#808080"
set grid xtics ytics lc rgb "#e4e4e4" lt 1
set ytics scale 0.6
set xtics scale 0.6
if (x_max - x_min <= 10) { set xtics 1 }
unset key

# Each fault of the clock: a dashed line through every panel where it lies, brown for a gap,
# purple for a step back, and its label at the top of the first panel (below). By hand, a dash is an
# arrow of its own, as long and as far apart, in pixels, as the svg terminal's dashes: 3.8 on
# and 6 off from the panel's foot.
fault_colours = "#9467bd #8c564b"
# A label stands on a white box edged in its fault's colour: box style 1 for a step back, 2 for
# a gap.
set style textbox 1 opaque fillcolor rgb "white" border lc rgb word(fault_colours, 1) margins 1, 1
set style textbox 2 opaque fillcolor rgb "white" border lc rgb word(fault_colours, 2) margins 1, 1
dash_on = 3.8 / ((top0 - bottom0) * height)
dash_period = 9.8 / ((top0 - bottom0) * height)
dash_count = ceil(1 / dash_period)
do for [k = 1:events] {
  fault_x = value(sprintf("event_x%d", k))
  fault_colour = word(fault_colours, 1 + value(sprintf("event_gap%d", k)))
  if (dashes_by_hand) {
    do for [d = 0:dash_count - 1] {
      set arrow 1000 + k * dash_count + d from fault_x, graph d * dash_period \
        to fault_x, graph (d * dash_period + dash_on < 1 ? d * dash_period + dash_on : 1) \
        nohead lw 2 lc rgb fault_colour front
    }
  } else {
    set arrow 10 + k from fault_x, graph 0 to fault_x, graph 1 nohead dt 2 lw 1.5 \
      lc rgb fault_colour front
  }
}

# The png terminal draws its dots smaller than pngcairo and svg do, so it gets a larger size.
dot = !svg && png_terminal ne "pngcairo" ? 0.8 : 0.6
# Macros are expanded as the loop is read, so its style is set before it.
style = x_max - x_min > 2 ? "lines" : sprintf("points pt 7 ps %.1f", dot + 0.2)
do for [c = 0:2] {
  set tmargin at screen value(sprintf("top%d", c))
  set bmargin at screen value(sprintf("bottom%d", c))
  set yrange [value(sprintf("low%d", c)):value(sprintf("high%d", c))]
  set ylabel sprintf("channel %d", c)
  # Sample numbers above the first panel when times stand below the last; else below it.
  if (c == 0 && time_axis) {
    set link x2
    set x2tics scale 0.6 format "%.0f" font ",8"
    if (x_max - x_min <= 10) { set x2tics 1 }
  } else {
    unset x2tics
  }
  if (c < 2) {
    set format x ""
    unset xlabel
  } else {
    set format x "%.0f"
    set xlabel xlabel
  }
  lo = 2 + 3 * c
  hi = lo + 1
  mean = lo + 2
  colour = word(colours, c + 1)
  # The time labels come from ticks.dat on every panel, so the grid follows them; only the
  # last panel shows their text.
  tick_label(s) = c < 2 ? "" : s
  if (each_sample) {
    if (has_timed && time_axis) {
      plot columns using 1:mean with @style lc rgb colour, \
           timed using 1:(column(2 + c)) with points pt 7 ps dot lc rgb colour, \
           ticks using 1:(NaN):xtic(tick_label(strcol(2))) with points
    } else {
      if (has_timed) {
        plot columns using 1:mean with @style lc rgb colour, \
             timed using 1:(column(2 + c)) with points pt 7 ps dot lc rgb colour
      } else {
        plot columns using 1:mean with @style lc rgb colour
      }
    }
  } else {
    if (time_axis) {
      plot columns using 1:lo:hi with filledcurves fc rgb word(tints, c + 1), \
           "" using 1:hi with lines lw 1 lc rgb colour, \
           "" using 1:lo with lines lw 1 lc rgb colour, \
           "" using 1:mean with lines lw 1 lc rgb word(darks, c + 1), \
           ticks using 1:(NaN):xtic(tick_label(strcol(2))) with points
    } else {
      plot columns using 1:lo:hi with filledcurves fc rgb word(tints, c + 1), \
           "" using 1:hi with lines lw 1 lc rgb colour, \
           "" using 1:lo with lines lw 1 lc rgb colour, \
           "" using 1:mean with lines lw 1 lc rgb word(darks, c + 1)
    }
  }
}
# Over the first panel, once all are drawn, so that no line crosses them: the faults' labels
# that stand, each on its box beside its line; or, when the faults are too many to mark one by
# one, a strip at its top that shades each column holding any in the colour of the kind most
# of them are, from a fifth of it on white for one fault to the whole of it for the most any
# column holds.
if (events > 0 || fault_density) {
  set tmargin at screen top0
  set bmargin at screen bottom0
  set yrange [0:1]
  unset border
  unset grid
  unset xtics
  unset x2tics
  unset ytics
  unset xlabel
  unset ylabel
  unset label
  unset arrow
  do for [k = 1:events] {
    if (value(sprintf("event_labelled%d", k))) {
      fault_gap = value(sprintf("event_gap%d", k))
      fault_y = 0.93 - 0.07 * value(sprintf("event_row%d", k))
      if (value(sprintf("event_left%d", k))) {
        set label 300 + k value(sprintf("event_label%d", k)) at value(sprintf("event_x%d", k)), \
          graph fault_y right offset -0.6, 0 font ",8" front boxed bs 1 + fault_gap \
          textcolor rgb word(fault_colours, 1 + fault_gap)
      } else {
        set label 300 + k value(sprintf("event_label%d", k)) at value(sprintf("event_x%d", k)), \
          graph fault_y left offset 0.6, 0 font ",8" front boxed bs 1 + fault_gap \
          textcolor rgb word(fault_colours, 1 + fault_gap)
      }
    }
  }
  if (fault_density) {
    fault_rgb(gap) = gap > 0.5 ? 0x8c564b : 0x9467bd
    tint_part(part, share) = int(255 - (255 - part) * share)
    tint(rgb, share) = (tint_part((rgb >> 16) & 255, share) << 16) | \
      (tint_part((rgb >> 8) & 255, share) << 8) | tint_part(rgb & 255, share)
    plot folder."/faults.dat" using (($1 + $2) / 2):(0.977):1:2:(0.955):(1): \
      (tint(fault_rgb($4), $3)) with boxxyerror fs solid 1.0 noborder lc rgb variable
  } else {
    # Nothing but the labels: a line above the range draws nothing.
    plot 2 notitle
  }
}
unset multiplot
