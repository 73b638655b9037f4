// The processor's vector instructions that the kernels use (hex_vectors.h,
// line_scan.h). The build picks the files for the processor (the *_x86.cpp
// forms, else vectors_none.cpp); the level is asked once, at run time.
#pragma once

namespace tellit_platform {

enum class vector_level { none, sse2, avx2 };

// The given level, or the highest below it that this processor runs.
vector_level vector_level_at_most(vector_level most);

} // namespace tellit_platform
