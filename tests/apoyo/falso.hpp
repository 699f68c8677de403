#pragma once

// One of the stand-ins for the desktop's services (tests/falsos), run for a case: started with
// its command line, taken as ready once it prints "listo" (it owns its bus name by then), and
// ended with the case.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tirk::prueba {

class Falso {
  public:
    explicit Falso(std::vector<std::string> argv) {
        int tubo[2];
        if (pipe(tubo) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            dup2(tubo[1], STDOUT_FILENO);
            close(tubo[0]);
            close(tubo[1]);
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
        close(tubo[1]);
        std::string linea;
        pollfd p{tubo[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 30'000) == 1 && read(tubo[0], &c, 1) == 1 && c != '\n') linea += c;
        close(tubo[0]);
        if (linea != "listo") throw std::runtime_error(argv[0] + " no tomó su nombre");
    }
    ~Falso() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Falso(const Falso&) = delete;
    Falso& operator=(const Falso&) = delete;

  private:
    pid_t pid_ = -1;
};

}  // namespace tirk::prueba
