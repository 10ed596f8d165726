#include "store/Batch.h"

namespace {

DbError notRunError()
{
    return {QStringLiteral("The statement was not sent: an earlier statement of the same request failed."),
            QString()};
}

} // namespace

const StepOutcome* BatchOutcome::standing(int step) const
{
    if (step < 0 || step >= steps.size())
        return nullptr;
    const StepOutcome& outcome = steps.at(step);
    return outcome.state == StepOutcome::State::Succeeded && !m_undone ? &outcome : nullptr;
}

DbError BatchOutcome::failureOf(int step) const
{
    if (step >= 0 && step < steps.size() && steps.at(step).state == StepOutcome::State::Failed)
        return steps.at(step).error;
    return m_failure ? *m_failure : notRunError();
}

QueryOutcome BatchOutcome::query(int step) const
{
    if (const StepOutcome* outcome = standing(step))
        return QueryOutcome::success(outcome->rows);
    return QueryOutcome::failure(failureOf(step));
}

QueryOutcome BatchOutcome::takeQuery(int step)
{
    if (standing(step))
        return QueryOutcome::success(std::move(steps[step].rows));
    return QueryOutcome::failure(failureOf(step));
}

ExecOutcome BatchOutcome::change(int step) const
{
    if (const StepOutcome* outcome = standing(step))
        return ExecOutcome::success(outcome->affected);
    return ExecOutcome::failure(failureOf(step));
}
