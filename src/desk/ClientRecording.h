#pragma once

#include "desk/DeskStatements.h"
#include "store/QueryResult.h"

struct LoginState;

// Recording the client of a CD key: the terms, the required fields and the one UPDATE.
namespace ClientRecording {

// The question the dealer answers Yes to before anything is recorded.
QString termsQuestion();

// The message for the first required field that is empty or blanks only, in the order the desk
// asks for them; empty when every one is filled. The city is not required.
QString missingField(const ClientDetails& client, bool businessTypeChosen);

// The UPDATE that writes the client into the key's row. It changes no row when the key is already
// registered (for every role but the vendor's staff) or no longer exists.
Statement recordStatement(const PackedFields& packing, const LoginState& login, const ClientDetails& client,
                          const QString& cdKey);

// What the dealer is told when Register is pressed before a CD key is selected.
QString noKeySelectedMessage();

// What the dealer is told when the UPDATE changed no row.
QString notRecordedMessage(const QString& cdKey);

} // namespace ClientRecording
