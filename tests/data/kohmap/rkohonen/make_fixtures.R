# Makes the R kohonen fixtures of the import tests (run in this directory:
# Rscript make_fixtures.R). Two 5 x 4 maps, rectangular and hexagonal, trained
# on the wine data of bench/data/wine.csv; for each, the codebook as R writes
# it with write.csv, each row's winning unit and distance, and each unit's
# grid neighbours (units from 1, as R numbers them).
suppressMessages(library(kohonen))
wine <- as.matrix(read.csv("../../../../bench/data/wine.csv", header = FALSE))
colnames(wine) <- c("Alcohol", "Malic acid", "Ash", "Alcalinity", "Magnesium", "Phenols",
                    "Flavanoids", "Nonflavanoids", "Proanthocyanins", "Color, intensity",
                    "Hue", "OD280/OD315", "Proline")
for (topo in c("rectangular", "hexagonal")) {
  set.seed(7)
  s <- som(wine, grid = somgrid(5, 4, topo), rlen = 200)
  write.csv(getCodes(s), paste0(topo, "_codes.csv"))
  write.table(data.frame(unit = s$unit.classif, distance = sprintf("%.10g", s$distances)),
              paste0(topo, "_winners.txt"), row.names = FALSE, col.names = FALSE, quote = FALSE)
  d <- unit.distances(s$grid)
  nb <- sapply(seq_len(nrow(d)), function(u) paste(which(abs(d[u, ] - 1) < 1e-9), collapse = " "))
  writeLines(nb, paste0(topo, "_neighbours.txt"))
}
