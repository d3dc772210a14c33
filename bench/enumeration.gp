# Cost per component of enumeration with friendly names against n, from the
# benchmark's CSV of one architecture:
#   gnuplot -e "csv='VLBench.csv'; png='out.png'; arch='i686'" enumeration.gp
set datafile separator ","
set terminal pngcairo size 800,500
set output png
set title sprintf("Enumeration with friendly names under Wine, %s build", arch) noenhanced
set xlabel "components in the category (n)"
set ylabel "microseconds per component"
set logscale x
set xrange [7:14000]
set xtics ("10" 10, "100" 100, "1,000" 1000, "10,000" 10000)
set yrange [0:*]
set key bottom right
set grid
rows = "< grep '^enumeration with names per component,' '" . csv . "'"
plot rows using 2:3 with linespoints lw 2 pt 7 title "VLEnumComponents + VLGetComponentFriendlyName", \
     rows using 2:4 with linespoints lw 2 pt 5 title "MFTEnum + MFTGetInfo"
