export { Badge } from './Badge';
export { BreakableFigure } from './BreakableFigure';
export { Button } from './Button';
export { Card, CardContent, CardDescription, CardHeader, CardTitle } from './Card';
export { PillToggle, SegmentedControl, type Choice } from './choiceControls';
export { EmptyState, type EmptyStateProps } from './EmptyState';
export { Field, Input, Select, Textarea } from './formControls';
export { mergeClassNames } from './mergeClassNames';
export { Modal } from './Modal';
export { ProgressBar } from './ProgressBar';
export { RowActions } from './RowActions';
export { StatCard, type StatChange } from './StatCard';
export { Switch } from './Switch';
export { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from './Table';
export {
  VirtualList,
  VirtualTable,
  type VirtualListProps,
  type VirtualRowProps,
  type VirtualTableProps,
} from './VirtualList';
export { TONE_VALUE_CLASSES, type Tone } from './tokens';
export { badgeVariants, buttonVariants, type BadgeVariant, type ButtonSize, type ButtonVariant } from './variants';
