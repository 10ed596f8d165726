#include "shell/DealerChoiceStatements.h"

Statement DealerChoiceStatements::activeDealers()
{
    return {QStringLiteral("Select * from tblDealer where Active=1 Order by DealerName "), {}};
}
