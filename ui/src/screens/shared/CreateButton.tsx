import { Plus } from 'lucide-react';
import { usePageCommand } from '../../frame/pageCommands';

interface CreateButtonProps {
  label: string;
  onClick: () => void;
  testId?: string;
}

/** The page's create button; Alt+N does the same for as long as the button is shown. */
export function CreateButton({ label, onClick, testId }: CreateButtonProps) {
  usePageCommand('new', onClick);
  return (
    <button
      type="button"
      className="button button-primary"
      onClick={onClick}
      title="Alt+N"
      data-testid={testId}
    >
      <Plus size={15} aria-hidden /> {label}
    </button>
  );
}
