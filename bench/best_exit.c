/* The least a program can do: start and exit. Built twice, linked statically
 * (best_exit) and as usual (best_exit_dynamic). */
int main(void) { return 0; }
