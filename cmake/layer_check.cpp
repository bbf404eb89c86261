// The shared library that checks one folder's links (cmake/layers.cmake)
// holds the folder's own code and nothing of its own.
