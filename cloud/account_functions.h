#pragma once
// The shop-account server functions: "invite-member", "remove-member" and
// "send-email". Invitations and mail go through the auth service's mailed
// tokens and the outbox, as every other account mail does.

#include "cloud/auth_service.h"
#include "cloud/functions_service.h"

namespace kaveno::cloud {

void addAccountFunctions(FunctionsService& functions, AuthService& auth);

}  // namespace kaveno::cloud
