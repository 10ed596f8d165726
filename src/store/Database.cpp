#include "store/Database.h"

#include "store/StatementLog.h"
#include "store/embedded/DemoData.h"
#include "store/embedded/EmbeddedEngine.h"
#include "store/sqlserver/ServerCodePage.h"
#include "store/sqlserver/SqlServerEngine.h"

#include <algorithm>

Database::Database(ConnectionSettings settings, StatementLog* log)
    : m_settings(std::move(settings)),
      m_engine(m_settings.usesEmbeddedDatabase() ? Engine::Embedded : Engine::SqlServer), m_log(log)
{
    if (m_engine == Engine::Embedded) {
        auto embedded =
            std::make_unique<EmbeddedEngine>(m_settings.embeddedPath, ResultCeiling::of(m_settings));
        m_embedded = embedded.get();
        m_embedded->setFiller(
            [this](QString* error) { return !m_initializer || m_initializer(*this, error); });
        m_backend = std::move(embedded);
    } else {
        m_backend = std::make_unique<SqlServerEngine>(m_settings, m_log != nullptr);
    }
}

Database::~Database() = default;

QString Database::serverName() const
{
    return m_engine == Engine::SqlServer ? m_settings.host : QString();
}

QString Database::serverAddress() const
{
    return m_engine == Engine::SqlServer ? QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port)
                                         : QString();
}

QString Database::unstorableCharacter(const QString& text) const
{
    const QString missing = m_backend->unstorableCharacters(text);
    if (missing.isEmpty())
        return {};
    return missing.at(0).isHighSurrogate() && missing.size() > 1 ? missing.left(2) : missing.left(1);
}

QString Database::codePageMissingCharacters(const QString& text) const
{
    return ServerCodePage(m_settings.codePage).missingCharacters(text);
}

QString Database::characterSetName() const
{
    return m_backend->characterSetName();
}

bool Database::isOpen() const
{
    return m_backend->isOpen();
}

bool Database::open(QString* error)
{
    // An engine that fails to open leaves itself closed.
    if (isOpen())
        return true;
    if (!m_backend->open(error))
        return false;
    if (m_log && !m_backend->connectionNotice().isEmpty())
        m_log->note(m_backend->connectionNotice());
    return true;
}

void Database::close()
{
    m_backend->close();
}

bool Database::reopen(QString* error)
{
    close();
    return open(error);
}

void Database::reopenIfLost(const DbError& error)
{
    if (!error.isConnectionLoss())
        return;
    QString ignored;
    reopen(&ignored);
}

bool Database::beginTransaction(DbError* error)
{
    return m_backend->beginTransaction(error);
}

bool Database::commit(DbError* error)
{
    return m_backend->commit(error);
}

void Database::rollback()
{
    m_backend->rollback();
}

bool Database::inTransaction() const
{
    return m_backend->inTransaction();
}

BatchOutcome Database::run(const Batch& batch)
{
    BatchOutcome outcome = m_backend->run(batch);
    log(batch, outcome);
    return outcome;
}

QueryOutcome Database::query(const Statement& statement)
{
    Batch batch;
    const int step = batch.query(statement);
    return run(batch).takeQuery(step);
}

ExecOutcome Database::execute(const Statement& statement)
{
    Batch batch;
    const int step = batch.change(statement);
    return run(batch).change(step);
}

ExecOutcome Database::executeAll(const QList<Statement>& statements)
{
    Batch batch = Batch::transaction();
    for (const Statement& statement : statements)
        batch.change(statement);
    const BatchOutcome outcome = run(batch);
    if (!outcome.ok())
        return ExecOutcome::failure(outcome.error());
    qint64 total = 0;
    for (const StepOutcome& step : outcome.steps)
        total += qMax<qint64>(0, step.affected);
    return ExecOutcome::success(total);
}

void Database::note(const QString& text)
{
    if (m_log)
        m_log->note(text);
}

Database::Initializer Database::demoData(const PackedFields& packing)
{
    return [&packing](Database& db, QString* error) {
        const ExecOutcome filled = db.executeAll(DemoData::statements(packing, QDate::currentDate()));
        if (!filled.ok())
            *error = filled.error().text;
        return filled.ok();
    };
}

void Database::setEmbeddedClock(Clock clock)
{
    if (m_embedded)
        m_embedded->setClock(std::move(clock));
}

void Database::setWaitObserver(WaitObserver observer)
{
    if (m_embedded)
        m_embedded->setWaitObserver(std::move(observer));
}

void Database::setEmbeddedBusyTimeout(int milliseconds)
{
    if (m_embedded)
        m_embedded->setBusyTimeout(milliseconds);
}

void Database::log(const Batch& batch, const BatchOutcome& outcome)
{
    if (!m_log)
        return;
    const bool nothingSent =
        std::all_of(outcome.steps.cbegin(), outcome.steps.cend(),
                    [](const StepOutcome& step) { return step.state == StepOutcome::State::NotRun; });
    const qsizetype count = batch.steps().size();
    for (qsizetype i = 0; i < count; ++i) {
        const BatchStep& step = batch.steps().at(i);
        const StepOutcome& result = outcome.steps.at(i);
        const QString undone = outcome.undone() ? QStringLiteral(", rolled back") : QString();
        // Which statements went together: a support reader counts the round trips by it.
        const QString request = nothingSent && !outcome.ok() ? QStringLiteral("not sent")
                                : count > 1 ? QStringLiteral("%1 of %2").arg(i + 1).arg(count)
                                            : QString();
        switch (result.state) {
        case StepOutcome::State::Succeeded:
            m_log->record(step.statement, result.microseconds,
                          (step.kind == BatchStep::Kind::Query
                               ? QStringLiteral("ok, %1 rows").arg(result.rows.rowCount())
                               : QStringLiteral("ok, %1 affected").arg(result.affected)) +
                              undone,
                          {}, request);
            break;
        case StepOutcome::State::Failed:
            m_log->record(step.statement, result.microseconds, QStringLiteral("failed:"), result.error.text,
                          request);
            break;
        case StepOutcome::State::NotRun:
            if (nothingSent && i == 0 && !outcome.ok())
                m_log->record(step.statement, 0, QStringLiteral("failed:"), outcome.error().text, request);
            else
                m_log->record(step.statement, 0, QStringLiteral("not run"), {}, request);
            break;
        }
    }
}
