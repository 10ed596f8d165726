#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QList>

#include <optional>

class Batch;
class BatchOutcome;
class Database;
class PackedFields;

// One load of the main window: the dealer's recent keys, the registrations' counts and whatever the
// caller also asks, in one request; the first load puts the view VwCustDetails in place in the same
// request (on SQL Server, an ALTER VIEW). When the view cannot be altered, one more request settles
// what the server has, asking whether the view exists (a failed ALTER does not say whether the view
// is missing or the login may not alter it) and creating it where it is missing, with the rest
// asked again:
// - the view exists: the keys are read through it as it is, and the statement log says why it was
//   not altered;
// - it is missing and the login may create it: it is created, and the keys read through it;
// - it is missing and cannot be made: no keys; the answer says why.
class RecentKeysLoad
{
public:
    struct Answers
    {
        std::optional<QueryOutcome> keys; // none when no keys were asked, or the view is missing
        QueryOutcome counts = QueryOutcome::failure({});
        QList<QueryOutcome> alsoAsked;
        std::optional<DbError> viewMissing; // the view is missing and could not be made: why
    };

    RecentKeysLoad(Database& db, const PackedFields& packing) : m_db(db), m_packing(packing) {}

    // `keys`: none leaves the grid's query out (a filter that cannot be sent).
    Answers run(const std::optional<Statement>& keys, const Statement& counts,
                const QList<Statement>& alsoAsk, bool withView);

private:
    struct Steps
    {
        int keys = -1;
        int counts = -1;
        QList<int> alsoAsked;
    };
    static Steps addAsked(Batch& batch, const std::optional<Statement>& keys, const Statement& counts,
                          const QList<Statement>& alsoAsk);
    static Answers answersOf(BatchOutcome& answer, const Steps& steps);
    Answers settleView(const DbError& alterFailure, const std::optional<Statement>& keys,
                       const Statement& counts, const QList<Statement>& alsoAsk);
    void noteNotAltered(const DbError& why);

    Database& m_db;
    const PackedFields& m_packing;
};
