# Regenerates the grid distance fixtures from R kohonen (r-cran-kohonen):
#   Rscript make_unit_distances.R
# Each file holds unit.distances() of one grid, one matrix row per line, in
# R's unit order: R's unit i (from 0) is at x = i %% xdim along its row and
# row y = i %/% xdim.
library(kohonen)
write_grid <- function(name, xdim, ydim, topo, toroidal) {
  g <- somgrid(xdim = xdim, ydim = ydim, topo = topo, toroidal = toroidal)
  d <- unit.distances(g)
  con <- file(name, "w")
  writeLines(sprintf("# R kohonen %s unit.distances, somgrid(xdim = %d, ydim = %d, topo = \"%s\", toroidal = %s)",
                     as.character(packageVersion("kohonen")), xdim, ydim, topo, toroidal), con)
  for (i in seq_len(nrow(d))) writeLines(paste(sprintf("%.17g", d[i, ]), collapse = " "), con)
  close(con)
}
write_grid("hexagonal_7x5.txt", 7, 5, "hexagonal", FALSE)
write_grid("hexagonal_toroidal_8x6.txt", 8, 6, "hexagonal", TRUE)
write_grid("rectangular_toroidal_8x6.txt", 8, 6, "rectangular", TRUE)
