// Serves one transfer for the tests, as the program does when started with the flag.

#include "descargas/transferencia_aparte.hpp"

int main() { return tirk::atender_transferencia(); }
