#pragma once

#include "store/Statement.h"

#include <optional>

class PackedFields;

// The statement of the client search.
namespace SearchStatements {

enum class SearchKind
{
    CdKey,
    ClientCode, // the client code or the contact person
    MobileNumber
};

struct ClientSearch
{
    SearchKind kind;
    QString text; // as typed, blanks kept
};

// The first of the three texts that is not blank chooses the search; none when all are blank.
std::optional<ClientSearch> chooseSearch(const QString& cdKey, const QString& clientCode,
                                         const QString& mobileNumber);

// The first 20 client records of any dealer whose field of that kind contains the text; % and _
// in the text are the pattern's wildcards.
Statement clientDetails(const PackedFields& packing, const ClientSearch& search);

} // namespace SearchStatements
