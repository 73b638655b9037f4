// The kernel copy driven by scripted calls: what each call returns, and what
// the copy makes of it.
#include "copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using tellit_copy::copied;

// One call's answer: bytes moved, or -1 and an errno value.
struct answer {
    long long moved;
    int error = 0;
};

// Replays each call's answers in turn; a call past its script is a failure.
struct scripted_call {
    const char* name;
    std::vector<answer> script;
    std::size_t asked = 0;

    static long long call(void* self, std::size_t) {
        auto& c = *static_cast<scripted_call*>(self);
        if (c.asked >= c.script.size()) {
            ADD_FAILURE() << c.name << " called past its script";
            errno = EIO;
            return -1;
        }
        const answer a = c.script[c.asked++];
        errno = a.error;
        return a.moved;
    }
};

struct both_calls {
    scripted_call between_files;
    scripted_call to_any;
};

long long between_files(void* self, std::size_t most) {
    return scripted_call::call(&static_cast<both_calls*>(self)->between_files, most);
}
long long to_any(void* self, std::size_t most) {
    return scripted_call::call(&static_cast<both_calls*>(self)->to_any, most);
}

struct copy_case {
    const char* name;
    bool regular_output;
    std::vector<answer> between_files; // copy_file_range
    std::vector<answer> to_any;        // sendfile
    copied expected;
};

const answer end{0};
answer refused(int e) { return {-1, e}; }

const std::vector<copy_case> cases = {
    {"between files: all, then the end", true, {{4096}, {10}, end}, {}, copied::all},
    {"into a pipe: the second call alone", false, {}, {{4096}, end}, copied::all},
    {"interrupted calls are repeated",
     true,
     {refused(EINTR), {5}, refused(EINTR), end},
     {},
     copied::all},
    // A first call that moves nothing: the file may only look empty (/proc).
    {"first call moves nothing: the second call copies", true, {end}, {{7}, end}, copied::all},
    {"both first calls move nothing: the streams copy", true, {end}, {end}, copied::not_taken},
    {"into a pipe, nothing moved: the streams copy", false, {}, {end}, copied::not_taken},
    // Refusals that mean "not this call", before any byte moved.
    {"EXDEV between file systems: the second call copies",
     true,
     {refused(EXDEV)},
     {{3}, end},
     copied::all},
    {"EPERM from a sandbox: the second call copies",
     true,
     {refused(EPERM)},
     {{3}, end},
     copied::all},
    {"ENOSYS, then EPERM: the streams copy",
     true,
     {refused(ENOSYS)},
     {refused(EPERM)},
     copied::not_taken},
    {"EINVAL, then EINVAL: the streams copy",
     true,
     {refused(EINVAL)},
     {refused(EINVAL)},
     copied::not_taken},
    {"EBADF, then EOPNOTSUPP: the streams copy",
     true,
     {refused(EBADF)},
     {refused(EOPNOTSUPP)},
     copied::not_taken},
    {"ETXTBSY, then ENOSYS: the streams copy",
     true,
     {refused(ETXTBSY)},
     {refused(ENOSYS)},
     copied::not_taken},
    {"into a pipe, EPERM: the streams copy", false, {}, {refused(EPERM)}, copied::not_taken},
    // Real errors, or any error once bytes moved: the copy fails.
    {"EIO at once fails", true, {refused(EIO)}, {}, copied::failed},
    {"ENOSPC at once fails", false, {}, {refused(ENOSPC)}, copied::failed},
    {"EPERM after bytes moved fails", true, {{100}, refused(EPERM)}, {}, copied::failed},
    {"EXDEV after bytes moved fails", false, {}, {{100}, refused(EXDEV)}, copied::failed},
    {"EIO from the second call fails", true, {refused(EXDEV)}, {refused(EIO)}, copied::failed},
};

TEST(KernelCopy, EachScriptGivesItsResult) {
    for (const copy_case& c : cases) {
        both_calls calls{{"between_files", c.between_files}, {"to_any", c.to_any}};
        const copied got =
            tellit_copy::copy_through({between_files, to_any, &calls}, c.regular_output);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << c.name;
        // Every answer of the script was asked for, and no more.
        EXPECT_EQ(calls.between_files.asked, c.between_files.size()) << c.name;
        EXPECT_EQ(calls.to_any.asked, c.to_any.size()) << c.name;
    }
}

} // namespace
