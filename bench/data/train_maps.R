# Trains maps for the best-match benchmark with R kohonen on the data sets of
# export_datasets.py and writes each map's weights as text: a comment line,
# then one unit per line (17 significant digits), units in the library's
# order (on an X x Y grid, unit x * Y + y; R's unit x + y * X + 1).
#
#   Rscript bench/data/train_maps.R bench/data          the small maps kept here
#   Rscript bench/data/train_maps.R /tmp/maps large     40 x 40 and 64 x 64 as well
library(kohonen)

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) > 0) args[1] else "."
large <- length(args) > 1 && args[2] == "large"
input <- if (length(args) > 2) args[3] else folder

train <- function(name, xdim, ydim, scaled, rlen) {
  data <- as.matrix(read.csv(file.path(input, paste0(name, ".csv")), header = FALSE))
  if (scaled) data <- scale(data)
  set.seed(1)
  # Each unit starts at a data row, drawn with replacement where the map has
  # more units than the data rows.
  start <- data[sample(nrow(data), xdim * ydim, replace = xdim * ydim > nrow(data)), , drop = FALSE]
  s <- som(data, grid = somgrid(xdim, ydim, "rectangular"), rlen = rlen, init = start)
  codes <- getCodes(s)
  u <- 0:(xdim * ydim - 1)
  codes <- codes[(u %/% ydim) + (u %% ydim) * xdim + 1, , drop = FALSE]
  file <- file.path(folder, sprintf("%s_%dx%d_codes.csv", name, xdim, ydim))
  lines <- apply(codes, 1, function(w) paste(sprintf("%.17g", w), collapse = ","))
  header <- sprintf("# R kohonen %s: som(%s, somgrid(%d, %d, \"rectangular\"), rlen = %d), set.seed(1)",
                    packageVersion("kohonen"), if (scaled) paste0("scale(", name, ")") else name,
                    xdim, ydim, rlen)
  writeLines(c(header, lines), file)
}

train("wine", 10, 10, TRUE, 200)
train("breast_cancer", 12, 12, TRUE, 200)
train("digits", 10, 10, FALSE, 100)
if (large) {
  train("digits", 40, 40, FALSE, 40)
  train("breast_cancer", 40, 40, TRUE, 100)
  train("digits", 64, 64, FALSE, 20)
}
