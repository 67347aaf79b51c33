// The test programs' precompiled headers are made for this file (see
// tests/CMakeLists.txt); it has no code of its own.
