// noop: a Windows console program that does nothing, so that the benchmark
// can subtract what Wine itself costs to start and end a process.
int main() { return 0; }
