#pragma once
// Lets a bench run the same job with and without its flush to the disk, to
// measure what the flush costs. Linked into the bench executables only: it
// stands in for the C library's fsync and sync_file_range there, so the
// program itself has no such switch.

namespace vandrel::bench {

// While false, fsync and sync_file_range return at once without flushing.
// VANDREL_BENCH_NO_WRITE_BACK=1 in the environment turns sync_file_range
// off for the whole run, so that the flush alone is measured.
void SetFlushing(bool on) noexcept;

} // namespace vandrel::bench
