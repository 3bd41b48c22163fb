# Copy throughput against chunk size (bench/run.sh full).
# gnuplot -e "data='chunks.dat'; out='perf-chunks.png'" chunks.gp
set terminal pngcairo size 800,450 font ",10"
set output out
set logscale x 2
set format x "%.0s%cB"
set xlabel "chunk size (bytes, log scale)"
set ylabel "MB/s (host, 64 MiB file, speed model off)"
set title "copy_file throughput against chunk size"
set grid
set key off
set yrange [0:*]
plot data using 1:2 with linespoints lw 2 pt 7
