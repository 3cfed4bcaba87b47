/*
 * Page arithmetic for paged lists, with pages numbered from 1.
 */
#include "Paging.h"

int PageCountFor(int recordCount, int pageSize)
{
    if (recordCount <= 0 || pageSize <= 0) return 0;
    // Rounds up: 25 records at 10 per page give 2 + 1 = 3.
    return recordCount / pageSize + (recordCount % pageSize ? 1 : 0);
}

int LocalPageOffset(int currentPage, int pageSize)
{
    // Page 3 at 10 per page starts at offset 20.
    return currentPage > 1 ? (currentPage - 1) * pageSize : 0;
}

// Returns whether the page changed; with pageCount 0, Next and Last leave page 1 unchanged.
bool StepPage(int& currentPage, int pageCount, TPageMove move)
{
    switch (move) {
        case TPageMove::First:
            if (currentPage <= 1) return false;
            currentPage = 1;
            return true;
        case TPageMove::Previous:
            if (currentPage <= 1) return false;
            --currentPage;
            return true;
        case TPageMove::Next:
            if (currentPage >= pageCount) return false;
            ++currentPage;
            return true;
        case TPageMove::Last:
            if (currentPage >= pageCount) return false;
            currentPage = pageCount;
            return true;
    }
    return false;
}
