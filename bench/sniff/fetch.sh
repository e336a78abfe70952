#!/bin/sh
# Fetches the files that bench/sniff/accuracy.lua measures csv.sniff on: test data and datasets
# that other programs ship, from Debian packages (downloaded and unpacked, not installed) and npm
# packages (packed, not installed). Each package lands in DIR/NAME (Debian) or DIR/NAME-VERSION
# (npm), as truth.txt names them.
#   sh bench/sniff/fetch.sh [DIR]      (default build/sniff-corpus)
set -e
dir=${1:-build/sniff-corpus}
mkdir -p "$dir"
cd "$dir"
for p in python3-astropy python3-numpy python3-sklearn python3-statsmodels r-cran-data.table \
         r-cran-readr r-cran-rio r-cran-rmarkdown r-cran-sf r-cran-vroom; do
    [ -d "$p" ] && continue
    apt-get download -o APT::Sandbox::User=root "$p" >/dev/null
    dpkg-deb -x "$p"_*.deb "$p"
    rm -f "$p"_*.deb
done
for p in csv-spectrum@2.0.0 papaparse@5.7.2 vega-datasets@3.3.1 \
         @observablehq/sample-datasets@1.0.1; do
    name=$(echo "$p" | sed 's|^@||; s|/|-|; s|@|-|')
    [ -d "$name" ] && continue
    npm pack --silent "$p" >/dev/null
    mkdir -p "$name"
    tar xzf "$name.tgz" -C "$name"
    rm -f "$name.tgz"
done
