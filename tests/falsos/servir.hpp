#pragma once

// How every stand-in comes up on the session bus: its object, then its well-known name.

#include <gio/gio.h>

#include <cstdio>

namespace tirk::falsos {

// Serves every interface of `xml` at `ruta` through `tabla`, owns `nombre`, prints "listo" once
// it has it, and runs until killed. Answers 1 when there is no bus or the name is lost.
inline int servir(const char* programa, const char* nombre, const char* ruta, const char* xml,
                  const GDBusInterfaceVTable& tabla, gpointer datos) {
    GError* error = nullptr;
    GDBusConnection* conexion = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (conexion == nullptr) {
        std::fprintf(stderr, "%s: %s\n", programa, error->message);
        return 1;
    }
    GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(xml, &error);
    if (nodo == nullptr) {
        std::fprintf(stderr, "%s: %s\n", programa, error->message);
        return 1;
    }
    for (GDBusInterfaceInfo** i = nodo->interfaces; *i != nullptr; ++i) {
        g_dbus_connection_register_object(conexion, ruta, *i, &tabla, datos, nullptr, nullptr);
    }
    struct Bucle {
        GMainLoop* bucle;
        const char* programa;
    } bucle{g_main_loop_new(nullptr, FALSE), programa};
    g_bus_own_name_on_connection(
        conexion, nombre, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("listo\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer d) {
            const auto* b = static_cast<const Bucle*>(d);
            std::fprintf(stderr, "%s: sin el nombre (ya tenía dueño, o el bus se cerró)\n",
                         b->programa);
            g_main_loop_quit(b->bucle);
        },
        &bucle, nullptr);
    g_main_loop_run(bucle.bucle);
    return 1;
}

}  // namespace tirk::falsos
