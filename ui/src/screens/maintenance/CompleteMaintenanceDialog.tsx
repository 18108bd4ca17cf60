import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { amountInputText, parseAmount } from '../../lib/amount';
import { numberField, textField } from '../../lib/records';
import { FormDialog } from '../../widgets/FormDialog';
import type { FormValues } from '../../widgets/RecordForm';

interface CompleteMaintenanceDialogProps {
  job: Row;
  onClose: () => void;
  onCompleted: () => void;
}

/** Closes an open job with its final cost; its units or asset return to stock. */
export function CompleteMaintenanceDialog({
  job,
  onClose,
  onCompleted,
}: CompleteMaintenanceDialogProps) {
  const complete = async (values: FormValues) => {
    await gateway.execute('maintenance.save', {
      id: textField(job, 'id'),
      action: 'complete',
      cost: parseAmount(values.cost),
      condition: values.condition,
    });
    onCompleted();
  };
  return (
    <FormDialog
      title="Complete maintenance"
      intro={`${textField(job, 'product')} · ${textField(job, 'description')}`}
      size="small"
      testId="complete-maintenance"
      fields={[
        {
          name: 'cost',
          label: 'Final maintenance cost',
          type: 'amount',
          defaultValue: amountInputText(numberField(job, 'cost')),
          required: true,
        },
        {
          name: 'condition',
          label: 'Restored asset condition',
          defaultValue: 'Good',
          required: true,
        },
      ]}
      submitLabel="Return to available stock"
      onSubmit={complete}
      onClose={onClose}
    />
  );
}
