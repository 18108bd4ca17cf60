import { useState } from 'react';
import type { GoogleSignup, SignedInUser } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { BusinessDetails } from './BusinessDetails';
import { JoinWorkspace } from './JoinWorkspace';
import { emptySetupForm, formForGoogle, type SetupForm } from './setupModel';
import { SetupStart } from './SetupStart';
import { SetupWizard } from './SetupWizard';

type Stage = 'start' | 'details' | 'wizard' | 'join';

interface SetupFlowProps {
  /** A Google set-up signs the new administrator in at once. */
  onSignedIn: (user: SignedInUser) => void;
  /** A password set-up ends at the sign-in screen. */
  onFinished: () => void;
  /** This computer became a desk of a shared workspace: start again, as that workspace's desk. */
  onJoined: () => void;
}

export function SetupFlow({ onSignedIn, onFinished, onJoined }: SetupFlowProps) {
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
        onJoin={() => setStage('join')}
      />
    );
  }
  if (stage === 'join') {
    return <JoinWorkspace onBack={() => setStage('start')} onJoined={onJoined} />;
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
