import { useState } from 'react';
import type { GoogleSignup, SignedInUser } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { BusinessDetails } from './BusinessDetails';
import { emptySetupForm, formForGoogle, type SetupForm } from './setupModel';
import { SetupStart } from './SetupStart';
import { SetupWizard } from './SetupWizard';

type Stage = 'start' | 'details' | 'wizard';

interface SetupFlowProps {
  /** A Google set-up signs the new administrator in at once. */
  onSignedIn: (user: SignedInUser) => void;
  /** A password set-up ends at the sign-in screen. */
  onFinished: () => void;
}

export function SetupFlow({ onSignedIn, onFinished }: SetupFlowProps) {
  const [stage, setStage] = useState<Stage>('start');
  const [form, setForm] = useState<SetupForm>(emptySetupForm);
  const [google, setGoogle] = useState<GoogleSignup | null>(null);

  const update = (change: Partial<SetupForm>) => setForm((current) => ({ ...current, ...change }));

  const startOver = () => {
    setGoogle(null);
    setForm(emptySetupForm());
    setStage('start');
  };

  // Forgets the Google identity here and in the backend's pending slot.
  const signOutOfGoogle = async () => {
    await gateway.execute('setup.cancel').catch(() => undefined);
    startOver();
  };

  const account = google ? { identity: google, onSignOut: () => void signOutOfGoogle() } : null;

  if (stage === 'start') {
    return (
      <SetupStart
        onGoogle={(identity) => {
          setGoogle(identity);
          setForm(formForGoogle(emptySetupForm(), identity));
          setStage('details');
        }}
        onLocal={() => setStage('details')}
      />
    );
  }
  if (stage === 'details') {
    return (
      <BusinessDetails
        form={form}
        update={update}
        account={account}
        onContinue={() => setStage('wizard')}
      />
    );
  }
  return (
    <SetupWizard
      form={form}
      update={update}
      google={google}
      account={account}
      onBackToDetails={() => setStage('details')}
      onStartOver={startOver}
      onSignedIn={onSignedIn}
      onFinished={onFinished}
    />
  );
}
