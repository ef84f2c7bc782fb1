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
# from 1, event_xk, event_gapk (1 for a gap, 0 for a step back) and event_labelk.

folder = ARG1
output = ARG2
columns = folder."/columns.dat"
timed = folder."/timed.dat"
ticks = folder."/ticks.dat"
suffix = strlen(output) >= 3 ? output[strlen(output) - 2:] : ""
svg = suffix eq "svg" || suffix eq "SVG"
# The plain png terminal draws and compresses a chart in about half the time pngcairo takes,
# whose smoothed edges cost most of that; pngcairo is left for a gnuplot built without it.
png_terminal = strstrt(" ".GPVAL_TERMINALS." ", " png ") > 0 ? "png" : "pngcairo"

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
    set terminal png size width, height font "sans,10" noenhanced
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
# purple for a step back, and its label at the top of the first panel.
fault_colours = "#9467bd #8c564b"
do for [k = 1:events] {
  fault_x = value(sprintf("event_x%d", k))
  set arrow 10 + k from fault_x, graph 0 to fault_x, graph 1 nohead dt 2 lw 1.5 \
    lc rgb word(fault_colours, 1 + value(sprintf("event_gap%d", k))) front
}

# The png terminal draws its dots smaller than pngcairo and svg do, so it gets a larger size.
dot = !svg && png_terminal eq "png" ? 0.8 : 0.6
# Macros are expanded as the loop is read, so its style is set before it.
style = x_max - x_min > 2 ? "lines" : sprintf("points pt 7 ps %.1f", dot + 0.2)
do for [c = 0:2] {
  set tmargin at screen value(sprintf("top%d", c))
  set bmargin at screen value(sprintf("bottom%d", c))
  set yrange [value(sprintf("low%d", c)):value(sprintf("high%d", c))]
  set ylabel sprintf("channel %d", c)
  do for [k = 1:events] {
    if (c == 0) {
      set label 300 + k value(sprintf("event_label%d", k)) at value(sprintf("event_x%d", k)), \
        graph 0.93 left offset 0.4, 0 font ",8" front \
        textcolor rgb word(fault_colours, 1 + value(sprintf("event_gap%d", k)))
    } else {
      unset label 300 + k
    }
  }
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
unset multiplot
