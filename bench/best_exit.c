/* The least a program can do: start and exit. Linked statically. */
int main(void) { return 0; }
