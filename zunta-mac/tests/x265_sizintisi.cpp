// libx265 3.5 keeps a few allocations of every encoder it opens after the
// encoder is closed (a copy of the parameters, row filters). They are the
// library's, a few kilobytes per encoder; the leak checker of the sanitizer
// build is told to leave them out. Link this into every test that opens an
// HEVC encoder.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
