/*
 * Opens the shared profile search on the tariff description, deleting itself when closed.
 */
#include "TariffSearch.h"

TFrmTariffSearch::TFrmTariffSearch(QWidget* parent) : TFrmProfileSearch(TSearchTable::Tariff(), parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}
