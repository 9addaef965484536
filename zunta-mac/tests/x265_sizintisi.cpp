// libx265 3.5 keeps two kinds of allocations of every encoder it opens after
// the encoder is closed: the buffers of the row filters' sample adaptive
// offset (made under x265::FrameFilter::init; they grow with the picture
// size, about 310 KB for a 2048 × 1536 encoder) and one copy of the
// parameters, which x265_encoder_open allocates itself and never stores
// (about 1 KB). Both are made once when the encoder opens: the loss grows
// with the number of encoders opened, not with the frames each one encodes
// (the same 311,053 bytes for 5 frames as for 60). The leak checker of the
// sanitizer build is told to leave out exactly these stacks, so that
// anything else that leaks (the parameters or picture we allocate, say) is
// still reported. Link this into every test that opens an HEVC encoder.
//
// The library keeps no frame pointers, so the fast unwinder would lose the
// library's frames and report the parameters' copy as allocated straight
// from our code; these tests therefore record allocations with the full
// unwinder.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

// A missing x265_encoder_close is not what the second line hides: an open
// encoder's own threads still point at it, so it never counts as leaked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:x265::FrameFilter::init\n"
         "leak:x265_encoder_open\n";
}
