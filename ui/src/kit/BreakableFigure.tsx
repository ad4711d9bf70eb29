import { Fragment } from 'react';

/**
 * A formatted figure that, when its box is too narrow, wraps after a thousands separator rather than
 * inside a digit group. The groups stay text of the same element, so the figure reads as one text.
 */
export function BreakableFigure({ value }: { value: string }) {
  return (
    <>
      {value.split(/(?<=,)/).map((group, index) => (
        <Fragment key={index}>
          {index > 0 && <wbr />}
          {group}
        </Fragment>
      ))}
    </>
  );
}
