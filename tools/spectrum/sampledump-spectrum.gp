# sampledump-spectrum.gp: the spectrum's chart, log power against frequency, one panel a
# channel. sampledump-spectrum hands it to gnuplot on standard input after the facts, as
# gnuplot variables, and the data: $spectrum holds per bin its frequency and each panel's
# power. The chart goes to standard output.
#
#   width, height, svg     the chart's size in pixels, and 1 for SVG
#   panels                 the channels drawn, each with channel_k (its number, k from 1)
#   title, subtitle        the texts above the panels
#   unit                   the power's unit, for the y axis's name
#   x_max                  the highest frequency

# The family's colours: each channel's, as sampledump-plot draws it.
colours = "#1f77b4 #d62728 #2ca02c"
if (svg) {
  set terminal svg size width, height font "sans,10" noenhanced background rgb "white"
} else {
  set terminal png truecolor size width, height font "sans,10" noenhanced
}
set border lc rgb "#808080"
set grid xtics ytics mytics lc rgb "#e4e4e4" lt 1
set logscale y
set format y "%.0e"
set xrange [0:x_max]
set lmargin 12
set rmargin 4
top = 0.9
bottom = 0.08
step = (top - bottom) / panels
set label 1 title at screen 0.5, screen 0.965 center font ",12"
set label 2 subtitle at screen 0.5, screen 0.93 center font ",9" textcolor rgb "#505050"
set multiplot
do for [k = 1:panels] {
  set tmargin at screen top - (k - 1) * step - 0.01
  set bmargin at screen top - k * step + 0.035
  channel = value(sprintf("channel_%d", k))
  set ylabel sprintf("channel %d, %s", channel, unit)
  if (k == panels) { set xlabel "frequency, Hz"; set format x "%g" } else { unset xlabel; set format x "" }
  plot $spectrum using 1:(column(k + 1) > 0 ? column(k + 1) : NaN) with lines lw 1.2 \
       lc rgb word(colours, channel + 1) notitle
  unset label 1
  unset label 2
}
unset multiplot
