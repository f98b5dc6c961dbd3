# Regenerates the hexagonal map that R kohonen (r-cran-kohonen) trains on its
# wines data:   Rscript make_wine_map.R
# R numbers unit (row y, x along the row) as y * xdim + x and shifts the
# even rows; our grid shifts the odd rows, so R's unit y * xdim + x is our
# unit y * xdim + (xdim - 1 - x). Every file below is in our unit order.
#   wine_data.txt      the scaled data, one row per line
#   wine_codes.txt     the map's weights, one unit per line (grid sizes {5, 7})
#   wine_winners.txt   each data row's winning unit as R finds it
#   wine_quality.txt   R's topographic error: the share of rows whose best and
#                      second-best units are not at unit distance 1
# wine_map.cod is not made here: it is the SOM_PAK codebook of the same map,
# header "13 hexa 7 5 bubble", then wine_codes.txt's weights rounded to the 15
# significant digits of a network description file and written with 17, as
# `kohmap export --to cod` writes the map imported from the header and
# wine_codes.txt.
library(kohonen)
data(wines)
set.seed(7)
xdim <- 7
ydim <- 5
x <- scale(wines)
som <- som(x, grid = somgrid(xdim = xdim, ydim = ydim, topo = "hexagonal"), rlen = 200)
ours <- function(r) { r <- r - 1; (r %/% xdim) * xdim + (xdim - 1 - r %% xdim) }
rUnit <- order(sapply(seq_len(xdim * ydim), ours))  # rUnit[our + 1] = R's unit (from 1)
codes <- som$codes[[1]][rUnit, ]
mapped <- map(som, x)
winners <- ours(mapped$unit.classif)
ud <- unit.distances(som$grid)
errors <- 0
for (i in seq_len(nrow(x))) {
  d <- colSums((t(som$codes[[1]]) - x[i, ])^2)
  two <- order(d)[1:2]
  if (ud[two[1], two[2]] > 1 + 1e-9) errors <- errors + 1
}
put <- function(m, name) {
  con <- file(name, "w")
  for (i in seq_len(nrow(m))) writeLines(paste(sprintf("%.17g", m[i, ]), collapse = " "), con)
  close(con)
}
put(unname(as.matrix(x)), "wine_data.txt")
put(unname(codes), "wine_codes.txt")
writeLines(as.character(winners), "wine_winners.txt")
writeLines(sprintf("%.17g", errors / nrow(x)), "wine_quality.txt")
