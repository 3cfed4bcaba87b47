#pragma once
// The page arithmetic every list shares: lists count pages from 1, a page holds pageSize rows,
// and the four pager buttons move the current page. Pure functions; no widgets.

enum class TPageMove { First, Previous, Next, Last };

// Pages of recordCount rows: whole pages plus one for a remainder.
int PageCountFor(int recordCount, int pageSize);
// Row offset of a page counted from 1.
int LocalPageOffset(int currentPage, int pageSize);
// The buttons' moves of a current page counted from 1: first and previous only above page 1,
// next and last only below the page count. False when the page stays.
bool StepPage(int& currentPage, int pageCount, TPageMove move);
