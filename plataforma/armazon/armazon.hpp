#pragma once

// Everything of the shell in one include.

#include "plataforma/armazon/acceso.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/bandeja.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/armazon/recursos.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"
