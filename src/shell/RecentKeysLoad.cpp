#include "shell/RecentKeysLoad.h"

#include "shell/MainWindowStatements.h"
#include "shell/RecentKeysView.h"
#include "store/Batch.h"
#include "store/Database.h"

RecentKeysLoad::Answers RecentKeysLoad::run(const std::optional<Statement>& keys, const Statement& counts,
                                            const QList<Statement>& alsoAsk, bool withView)
{
    Batch batch;
    const int view = withView ? addRecentKeysView(batch, m_db, m_packing) : -1;
    const Steps steps = addAsked(batch, keys, counts, alsoAsk);
    BatchOutcome answer = m_db.run(batch);
    if (view < 0 || answer.steps.at(view).state != StepOutcome::State::Failed || !m_db.isOpen())
        return answersOf(answer, steps);
    const DbError alterFailure = answer.steps.at(view).error;
    if (steps.keys >= 0 && answer.steps.at(steps.keys).state == StepOutcome::State::Succeeded) {
        // A server that went on after the failed ALTER has read the keys through the view as it is.
        noteNotAltered(alterFailure);
        return answersOf(answer, steps);
    }
    return settleView(alterFailure, keys, counts, alsoAsk);
}

RecentKeysLoad::Steps RecentKeysLoad::addAsked(Batch& batch, const std::optional<Statement>& keys,
                                               const Statement& counts, const QList<Statement>& alsoAsk)
{
    Steps steps;
    if (keys)
        steps.keys = batch.query(*keys);
    steps.counts = batch.query(counts);
    for (const Statement& statement : alsoAsk)
        steps.alsoAsked << batch.query(statement);
    return steps;
}

RecentKeysLoad::Answers RecentKeysLoad::answersOf(BatchOutcome& answer, const Steps& steps)
{
    Answers answers;
    if (steps.keys >= 0)
        answers.keys = answer.takeQuery(steps.keys);
    answers.counts = answer.takeQuery(steps.counts);
    for (const int step : steps.alsoAsked)
        answers.alsoAsked << answer.takeQuery(step);
    return answers;
}

RecentKeysLoad::Answers RecentKeysLoad::settleView(const DbError& alterFailure,
                                                   const std::optional<Statement>& keys,
                                                   const Statement& counts, const QList<Statement>& alsoAsk)
{
    // The counts and the caller's queries come before the CREATE, so that they are answered even when
    // it is refused (which ends the request); the keys after it, through the view it made.
    Batch batch;
    const int existed = batch.query(MainWindowStatements::viewExists());
    Steps steps = addAsked(batch, std::nullopt, counts, alsoAsk);
    const int created = batch.change(MainWindowStatements::createViewWhereMissing(m_packing));
    if (keys)
        steps.keys = batch.query(*keys);
    BatchOutcome answer = m_db.run(batch);

    const QueryOutcome existence = answer.query(existed);
    const bool viewExisted =
        existence.ok() && existence.value().rowCount() == 1 && existence.value().value(0, 0).toInt() == 1;
    if (viewExisted)
        noteNotAltered(alterFailure);
    const StepOutcome creation = answer.steps.at(created);
    Answers answers = answersOf(answer, steps);
    if (existence.ok() && !viewExisted && creation.state == StepOutcome::State::Failed) {
        answers.viewMissing = creation.error;
        answers.keys.reset();
    }
    return answers;
}

void RecentKeysLoad::noteNotAltered(const DbError& why)
{
    m_db.note(
        QStringLiteral("The view VwCustDetails was not altered, so the recent CD keys are read through the "
                       "view as the database has it: ") +
        why.text);
}
