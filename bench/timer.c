/* Times commands against each other, started directly (posix_spawn, no
 * shell), alternately A B A B ..., and prints the ratio of the first
 * command's median to each other's, as the median over several runs with its
 * lowest and highest value.
 *
 * Usage: timer [-r ROUNDS] [-k RUNS] [-c CPUS] [-n COUNT] [-o FILE] -- A ... [::: B ...]...
 *   -r ROUNDS  timed rounds per run (default 11), after one untimed round
 *   -k RUNS    runs (default 3); each gives a median per command
 *   -c CPUS    pin the timer and every command to these CPUs ("2,3" or "2-3")
 *   -n COUNT   one sample starts the command COUNT times, one after another
 *   -o FILE    standard output of each command: FILE, created empty before
 *              each start and outside the time (default /dev/null)
 * A word "|" in a command joins two commands by a pipe, as a shell would.
 * The last lines printed are "ms M1 M2 ..." (median of the run medians) and,
 * for each further command j, "ratio j MEDIAN LOW HIGH" of command 1 over j.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { most_commands = 8, most_stages = 4 };

struct command {
    char** stage[most_stages]; /* argv of each stage, null-terminated in place */
    int stages;
};

static void fail(const char* what) {
    fprintf(stderr, "timer: %s: %s\n", what, errno ? strerror(errno) : "failed");
    exit(2);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int pin(const char* list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* p = list; *p;) {
        char* end;
        long lo = strtol(p, &end, 10), hi = lo;
        if (end == p)
            return -1;
        if (*end == '-') {
            p = end + 1;
            hi = strtol(p, &end, 10);
            if (end == p)
                return -1;
        }
        for (long c = lo; c <= hi; ++c)
            CPU_SET((size_t)c, &set);
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return -1;
    }
    return sched_setaffinity(0, sizeof set, &set);
}

/* Starts the stages of c joined by pipes, the last writing to out, and waits
 * for all of them; fails the timer unless each exits with status 0. */
static void run_once(const struct command* c, int out) {
    pid_t pid[most_stages];
    int in = -1;
    for (int i = 0; i < c->stages; ++i) {
        int fd[2] = {-1, -1};
        if (i + 1 < c->stages && pipe2(fd, O_CLOEXEC) != 0)
            fail("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (in >= 0)
            posix_spawn_file_actions_adddup2(&fa, in, 0);
        posix_spawn_file_actions_adddup2(&fa, i + 1 < c->stages ? fd[1] : out, 1);
        errno = posix_spawnp(&pid[i], c->stage[i][0], &fa, NULL, c->stage[i], environ);
        if (errno != 0)
            fail(c->stage[i][0]);
        posix_spawn_file_actions_destroy(&fa);
        if (in >= 0)
            close(in);
        if (i + 1 < c->stages)
            close(fd[1]);
        in = fd[0];
    }
    for (int i = 0; i < c->stages; ++i) {
        int status;
        while (waitpid(pid[i], &status, 0) < 0)
            if (errno != EINTR)
                fail("waitpid");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            errno = 0;
            fprintf(stderr, "timer: %s exited with status %d\n", c->stage[i][0],
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            exit(2);
        }
    }
}

static double sample(const struct command* c, const char* out_name, long count) {
    int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        fail(out_name);
    double start = now();
    for (long i = 0; i < count; ++i)
        run_once(c, out);
    double t = now() - start;
    close(out);
    return t;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* v, int n) {
    qsort(v, (size_t)n, sizeof *v, by_value);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
    long rounds = 11, runs = 3, count = 1;
    const char* out_name = "/dev/null";
    int opt;
    while ((opt = getopt(argc, argv, "+r:k:c:n:o:")) != -1) {
        switch (opt) {
        case 'r': rounds = atol(optarg); break;
        case 'k': runs = atol(optarg); break;
        case 'n': count = atol(optarg); break;
        case 'o': out_name = optarg; break;
        case 'c':
            if (pin(optarg) != 0)
                fail("-c");
            break;
        default: return 2;
        }
    }
    if (rounds < 1 || runs < 1 || count < 1 || optind >= argc) {
        fprintf(stderr, "usage: timer [-r ROUNDS] [-k RUNS] [-c CPUS] [-n COUNT] [-o FILE] "
                        "A ... [::: B ...]...\n");
        return 2;
    }
    struct command cmd[most_commands];
    int n = 0;
    cmd[0].stages = 1;
    cmd[0].stage[0] = &argv[optind];
    for (int i = optind; i < argc; ++i) {
        const int next = strcmp(argv[i], ":::") == 0, pipe_word = strcmp(argv[i], "|") == 0;
        if (!next && !pipe_word)
            continue;
        argv[i] = NULL;
        if (next) {
            if (++n == most_commands)
                fail("too many commands");
            cmd[n].stages = 0;
        } else if (cmd[n].stages == most_stages)
            fail("too many stages");
        cmd[n].stage[cmd[n].stages++] = &argv[i + 1];
    }
    ++n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < cmd[j].stages; ++i)
            if (cmd[j].stage[i][0] == NULL)
                fail("empty command");

    double* t = malloc(sizeof *t * (size_t)(rounds * n));
    double* med = malloc(sizeof *med * (size_t)(runs * n));
    double* col = malloc(sizeof *col * (size_t)(runs > rounds ? runs : rounds));
    if (!t || !med || !col)
        fail("malloc");
    for (int j = 0; j < n; ++j)
        sample(&cmd[j], out_name, count);
    for (long k = 0; k < runs; ++k) {
        for (long r = 0; r < rounds; ++r)
            for (int j = 0; j < n; ++j)
                t[j * rounds + r] = sample(&cmd[j], out_name, count);
        printf("run %ld:", k + 1);
        for (int j = 0; j < n; ++j) {
            med[j * runs + k] = median(&t[j * rounds], (int)rounds);
            printf(" %.3f", med[j * runs + k] * 1e3);
        }
        printf(" ms\n");
        fflush(stdout);
    }
    printf("ms");
    for (int j = 0; j < n; ++j) {
        memcpy(col, &med[j * runs], sizeof *col * (size_t)runs);
        printf(" %.3f", median(col, (int)runs) * 1e3);
    }
    printf("\n");
    for (int j = 1; j < n; ++j) {
        for (long k = 0; k < runs; ++k)
            col[k] = med[k] / med[j * runs + k];
        double m = median(col, (int)runs);
        printf("ratio %d %.3f %.3f %.3f\n", j + 1, m, col[0], col[runs - 1]);
    }
    return 0;
}
