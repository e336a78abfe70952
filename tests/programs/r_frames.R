# The frames of r_test.sh: `write DIR` writes them as R does; `compare DIR` reads R's files and
# the module's copies of them back and says whether each pair is identical().
args <- commandArgs(trailingOnly = TRUE)
dir <- args[2]
frame <- data.frame(
  num = c(1.5, NA, -0.25, 1 / 3, 1e10, 0),
  int = c(1L, 2L, NA, -4L, 2147483647L, 0L),
  txt = c("plain", NA, "NA", "", "a,b \"quoted\"", "two\nlines"),
  utf = c("K\u00f6ln", "\u00fcber", "caf\u00e9", "\u2713", "na\u00efve", "x"),
  flag = c(TRUE, FALSE, NA, TRUE, FALSE, TRUE),
  day = format(as.Date("2024-01-02") + 0:5),
  kind = factor(c("a", "b", NA, "a", "c", "b")),
  "gr\u00f6\u00dfe" = c(1.25, 2, 3, NA, 5, 6),
  stringsAsFactors = FALSE,
  check.names = FALSE,
  row.names = c("r1", "r2", "r3", "r4", "r5", "r 6")
)
files <- c("write.csv", "write.csv2", "write.table")
if (args[1] == "write") {
  write.csv(frame, file.path(dir, "write.csv"), fileEncoding = "UTF-8")
  write.csv2(frame, file.path(dir, "write.csv2"), fileEncoding = "UTF-8")
  write.table(frame, file.path(dir, "write.table"), fileEncoding = "UTF-8")
} else {
  readers <- list(
    write.csv = function(f) read.csv(f, row.names = 1, encoding = "UTF-8"),
    write.csv2 = function(f) read.csv2(f, row.names = 1, encoding = "UTF-8"),
    write.table = function(f) read.table(f, encoding = "UTF-8")
  )
  ok <- TRUE
  for (name in files) {
    r <- readers[[name]](file.path(dir, name))
    back <- readers[[name]](file.path(dir, paste0("lua-", name)))
    same <- identical(r, back)
    cat(name, if (same) "read back identical()" else "differs", "\n")
    if (!same) {
      print(all.equal(r, back))
      ok <- FALSE
    }
  }
  if (!ok) quit(status = 1)
}
