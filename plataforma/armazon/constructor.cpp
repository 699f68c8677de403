/*
 * Gathers the parts of an application and assembles them into an App. The chained setters only
 * store; construir moves or copies the parts into a new Nucleo, connects the back end to it and
 * then adds the plug-ins in registration order.
 */
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

Constructor::Constructor() = default;

Constructor& Constructor::complemento(std::shared_ptr<Complemento> complemento) {
    complementos_.push_back(std::move(complemento));
    return *this;
}

Constructor& Constructor::manejador_invocacion(ManejadorInvocacion manejador) {
    manejador_ = std::move(manejador);
    return *this;
}

Constructor& Constructor::preparar(GanchoPreparar gancho) {
    preparar_ = std::move(gancho);
    return *this;
}

Constructor& Constructor::sistema(std::shared_ptr<sistema::Sistema> sistema) {
    sistema_ = std::move(sistema);
    return *this;
}

Constructor& Constructor::carpetas(CarpetasBase carpetas) {
    carpetas_ = std::move(carpetas);
    return *this;
}

Res<App> Constructor::construir(Contexto contexto, std::shared_ptr<Motor> motor) {
    if (!motor) return std::unexpected(std::string("no back end"));
    auto n = std::make_shared<detalle::Nucleo>();
    n->motor = std::move(motor);
    n->acceso = std::make_unique<ControlAcceso>(std::move(contexto.acceso));
    // The access part now belongs to ControlAcceso; this leaves an empty value, not a moved-from
    // one, in the stored context.
    contexto.acceso = {};
    n->contexto = std::move(contexto);
    n->carpetas = carpetas_.value_or(CarpetasBase{});
    n->sistema = sistema_;
    n->manejador_invocacion = std::move(manejador_);
    n->preparar = std::move(preparar_);
    // Comes after the fields above are filled and before any plug-in starts, since a plug-in
    // receives the App.
    n->motor->conectar(*n);
    App app(n);
    for (auto& c : complementos_) {
        // The first plug-in that fails ends the build with its error, and those after it are not
        // added.
        if (auto r = app.agregar_complemento(c); !r) return std::unexpected(r.error());
    }
    return app;
}

}  // namespace tirk::armazon
