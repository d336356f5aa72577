// The client's two account scenes: LoginDialog (sign-in) and
// RegistrationDialog (sign-up page).
#pragma once

#include "game_client/game_components/dialogs/login.hpp"
#include "game_client/game_components/dialogs/register.hpp"
