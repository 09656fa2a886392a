glsl vertex V () { void main() {
#if 1 / 0
#endif
} }
