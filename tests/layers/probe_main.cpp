// Linked with every object of one library and what that library links, nothing more.
int main() { return 0; }
