# Cost per component of enumeration with friendly names against n, from the
# benchmark's CSV: gnuplot -e "csv='VLBench.csv'; png='out.png'" enumeration.gp
set datafile separator ","
set terminal pngcairo size 800,500
set output png
set title "Enumeration with friendly names under Wine"
set xlabel "components in the category (n)"
set ylabel "microseconds per component"
set logscale x
set xtics ("10" 10, "100" 100, "1,000" 1000, "10,000" 10000)
set yrange [0:*]
set key top left
set grid
row = "enumeration with names, per component"
plot csv using (strcol(1) eq row ? $2 : NaN):3 with linespoints lw 2 title "VLEnumComponents + VLGetComponentFriendlyName", \
     csv using (strcol(1) eq row ? $2 : NaN):4 with linespoints lw 2 title "MFTEnum + MFTGetInfo"
