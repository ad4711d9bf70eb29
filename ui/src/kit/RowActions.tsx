import { Pencil, Trash2 } from 'lucide-react';
import { Button } from './Button';
import { mergeClassNames } from './mergeClassNames';

export interface RowActionsProps {
  onEdit: () => void;
  onDelete: () => void;
  className?: string;
}

/** The edit (pencil) and delete (red trash) buttons of a listed record. */
export function RowActions({ onEdit, onDelete, className }: RowActionsProps) {
  return (
    <div className={mergeClassNames('flex shrink-0', className)}>
      <Button variant="ghost" size="icon" aria-label="編集" onClick={onEdit}>
        <Pencil aria-hidden="true" />
      </Button>
      <Button variant="dangerGhost" size="icon" aria-label="削除" onClick={onDelete}>
        <Trash2 aria-hidden="true" />
      </Button>
    </div>
  );
}
