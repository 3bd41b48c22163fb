# Copy throughput against chunk size (bench/run.sh full).
# gnuplot -e "data='chunks.dat'; out='perf-chunks.png'" chunks.gp
set terminal pngcairo size 800,450 font ",10"
set output out
set logscale x 2
set termoption noenhanced
set xtics ("1 KiB" 1024, "4 KiB" 4096, "16 KiB" 16384, "64 KiB" 65536, "256 KiB" 262144, "1 MiB" 1048576, "4 MiB" 4194304, "16 MiB" 16777216, "25 MiB" 26214400)
set xlabel "chunk size (log scale)"
set ylabel "MB/s (host, 64 MiB file, speed model off)"
set title "copy_file throughput against chunk size"
set grid
set key off
set yrange [0:*]
plot data using 1:2 with linespoints lw 2 pt 7
