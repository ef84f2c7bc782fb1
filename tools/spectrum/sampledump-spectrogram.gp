# sampledump-spectrogram.gp: the spectrogram, an image of log power over time and frequency
# for each channel, with its colour scale beside it. sampledump-spectrum hands it to gnuplot on
# standard input after the facts and the data, and the image goes to standard output.
#
#   width, height          the picture's size in pixels
#   panels                 the channels drawn, each with channel_k (its number, k from 1)
#   columns, y_max         the columns of segments, and the highest frequency
#   title, subtitle, axis_name
#   ticks                  the time axis's labels: tick_xk (a column) and tick_labelk
#   faults                 the clock's faults: fault_xk (a column) and fault_gapk (1 a gap)
#   cb_min, cb_max         the colour scale's range, log10 of the power
#   row_hz                 the frequencies a row spans
#   $grid                  per panel a matrix (index k - 1), a line per row from 0 Hz up and
#                          on it log10 of the power in each column
set terminal png truecolor size width, height font "sans,10" noenhanced
# A perceptual colour map, dark blue through green to yellow, even in lightness.
set palette defined (0 "#440154", 1 "#414487", 2 "#2a788e", 3 "#22a884", 4 "#7ad151", \
  5 "#fde725")
set border lc rgb "#808080"
set xrange [-0.5:columns - 0.5]
set yrange [0:y_max]
set lmargin 12
set rmargin 14
set colorbox user origin screen 0.9, screen 0.12 size screen 0.02, screen 0.76
set cblabel "log10 power"
set cbrange [cb_min:cb_max]
top = 0.9
bottom = 0.1
step = (top - bottom) / panels
set label 1 title at screen 0.5, screen 0.965 center font ",12"
set label 2 subtitle at screen 0.5, screen 0.93 center font ",9" textcolor rgb "#505050"
fault_colours = "#9467bd #8c564b"
do for [f = 1:faults] {
  set arrow f from first value(sprintf("fault_x%d", f)), graph 0 \
    to first value(sprintf("fault_x%d", f)), graph 1 nohead lw 1.5 \
    lc rgb word(fault_colours, 1 + value(sprintf("fault_gap%d", f))) front
}
set xtics () out nomirror
do for [t = 1:ticks] {
  set xtics add (value(sprintf("tick_label%d", t)) value(sprintf("tick_x%d", t)))
}
set multiplot
do for [k = 1:panels] {
  set tmargin at screen top - (k - 1) * step - 0.01
  set bmargin at screen top - k * step + 0.04
  set ylabel sprintf("channel %d, Hz", value(sprintf("channel_%d", k)))
  if (k == panels) { set xlabel axis_name; set format x } else { unset xlabel; set format x "" }
  if (k > 1) { unset colorbox }
  plot $grid index (k - 1) matrix using 1:(($2 + 0.5) * row_hz):3 with image notitle
  unset label 1
  unset label 2
}
unset multiplot
