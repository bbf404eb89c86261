// Small pieces the treasury screens share: badges, figures, the
// pressed-or-not toggle of a dialog and the select used by every filter row.

import type { ComponentChildren } from 'preact';
import { Select } from '../ui/Field';
import { useFormState } from '../ui/Form';
import type { BadgeTone } from './treasuries';
import { formatNumber } from './treasury_format';
import './treasury.css';

export function Badge({ tone = 'default', children }: { tone?: BadgeTone; children: ComponentChildren }) {
  return <span class={`treasury-badge treasury-badge-${tone}`}>{children}</span>;
}

// A signed amount: green from zero up, red below, unless told otherwise. The
// number is isolated left to right so a minus sign stays in front of it, and
// the currency follows it in the page's own direction.
export function Amount({ value, currency, tone }: { value: number; currency: string; tone?: 'plain' | 'signed' }) {
  const sign = tone === 'plain' ? '' : value >= 0 ? ' treasury-positive' : ' treasury-negative';
  return (
    <span class={`treasury-amount${sign}`}>
      <bdi dir="ltr">{formatNumber(value)}</bdi>
      {currency ? ` ${currency}` : ''}
    </span>
  );
}

export function StatCard({ label, children, testId }: { label: string; children: ComponentChildren; testId?: string }) {
  return (
    <div class="card treasury-stat" data-testid={testId}>
      <span class="treasury-stat-label">{label}</span>
      <strong class="treasury-stat-value">{children}</strong>
    </div>
  );
}

// Two or three pressed-or-not buttons choosing one value, such as in/out.
// Inside a form they wait with its other controls, and a choice answers the
// form's refusal as typing would.
export function ChoiceToggle<T extends string>({
  label,
  choices,
  value,
  onChoose,
}: {
  label: string;
  choices: readonly { value: T; label: string }[];
  value: T;
  onChoose: (value: T) => void;
}) {
  const form = useFormState();
  return (
    <div class="treasury-toggle" role="group" aria-label={label}>
      {choices.map((choice) => (
        <button
          key={choice.value}
          type="button"
          class="treasury-toggle-option"
          aria-pressed={value === choice.value}
          onClick={() => {
            form?.clear();
            onChoose(choice.value);
          }}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}

type Choice = { value: string; label: string };

export function FilterSelect({
  id,
  label,
  value,
  choices,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  choices: readonly Choice[];
  onChange: (value: string) => void;
}) {
  return (
    <Select id={id} aria-label={label} value={value} onChange={(event) => onChange(event.currentTarget.value)}>
      {choices.map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </Select>
  );
}
