// The transfer process: a small executable of its own, so that starting one costs a few
// milliseconds rather than the loading of the whole window toolkit and web engine that the
// program's executable links. The program carries it inside and puts it where it can run.

#include "descargas/transferencia_aparte.hpp"

int main() { return tirk::atender_transferencia(); }
