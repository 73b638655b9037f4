// The global allocation functions of a test program, made to fail on demand.
#pragma once

// How many allocations succeed before one fails; none fails while negative.
// A failing allocation calls the new handler, as the library's does, and
// tries again: with every_one_after, that fails too until no handler is
// left, and the allocation throws std::bad_alloc.
extern long allocations_left;
extern bool every_one_after;

// Whether the functions here serve this program's allocations: a memory
// checker puts its own in their place unless told to leave a program's own
// (valgrind --soname-synonyms=somalloc=nouserintercepts, as the memcheck
// preset runs it).
bool allocations_can_fail();
