// A table of records: its head, one row per record and what to show when
// there is none. On a wide screen it is an ordinary table that scrolls
// sideways inside its own frame when its columns do not fit; on a phone
// every row becomes a card of label–value lines (each cell carries its
// column's title for that), so prices, stock and actions stay readable
// without scrolling.

import type { ComponentChildren } from 'preact';

export type Column<Row> = {
  key: string;
  // Already translated; in the head and beside the value on a phone.
  title: string;
  cell: (row: Row) => ComponentChildren;
  // The head cell's content when it is more than the title (a sort button).
  head?: ComponentChildren;
  sort?: 'ascending' | 'descending' | 'none';
  // The record's name: on a phone the card's heading, without a label.
  primary?: boolean;
  // Figures and codes written left to right inside a right-to-left page.
  dir?: 'ltr';
  class?: string | ((row: Row) => string | undefined);
};

type DataTableProps<Row> = {
  // A column left out (false) is not drawn, for columns that come and go.
  columns: readonly (Column<Row> | false)[];
  rows: readonly Row[];
  rowKey: (row: Row) => string | number;
  // Attributes of a row's element, such as the data-* a test or a link uses.
  rowAttributes?: (row: Row) => Record<string, string>;
  // What a press anywhere on the row does (opening its record), or null for
  // a row that opens nothing.
  open?: (row: Row) => (() => void) | null;
  // What stands in for the table when there is no row.
  empty?: ComponentChildren;
  label?: string;
  testId?: string;
};

export function DataTable<Row>({ columns, rows, rowKey, rowAttributes, open, empty, label, testId }: DataTableProps<Row>) {
  const shown = columns.filter((column): column is Column<Row> => column !== false);
  if (rows.length === 0) return empty ? <div class="data-table-empty">{empty}</div> : null;
  // A phone keeps the head of a table that sorts: its titles are the buttons.
  const sortable = shown.some((column) => column.sort !== undefined);
  return (
    <div class="data-table-scroll">
      <table class={sortable ? 'data-table data-table-sortable' : 'data-table'} aria-label={label} data-testid={testId}>
        <thead>
          <tr>
            {shown.map((column) => (
              <th key={column.key} scope="col" aria-sort={column.sort}>
                {column.head ?? column.title}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const opens = open?.(row) ?? undefined;
            return (
              <tr key={rowKey(row)} {...rowAttributes?.(row)} class={opens ? 'data-table-link' : undefined} onClick={opens}>
                {shown.map((column) => {
                  const extra = typeof column.class === 'function' ? column.class(row) : column.class;
                  return (
                    <td
                      key={column.key}
                      data-label={column.primary ? undefined : column.title}
                      class={[column.primary ? 'data-table-primary' : '', extra ?? ''].filter(Boolean).join(' ') || undefined}
                    >
                      {column.dir ? <span dir={column.dir}>{column.cell(row)}</span> : column.cell(row)}
                    </td>
                  );
                })}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
